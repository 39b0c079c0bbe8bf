import { describe, expect, it } from 'vitest';
import { newId } from '../../../ui/platform/uuid';

const V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe('newId', () => {
  it('makes distinct version 4 UUIDs with and without randomUUID', () => {
    const withoutRandomUuid = { getRandomValues: <T extends ArrayBufferView>(a: T) => crypto.getRandomValues(a) };
    for (const make of [() => newId(), () => newId(withoutRandomUuid)]) {
      const ids = Array.from({ length: 50 }, make);
      for (const id of ids) expect(id).toMatch(V4);
      expect(new Set(ids).size).toBe(ids.length);
    }
  });

  it('sets the version and variant bits whatever the random bytes are', () => {
    for (const fill of [0x00, 0xff]) {
      const source = { getRandomValues: <T extends ArrayBufferView>(a: T) => (new Uint8Array(a.buffer).fill(fill), a) };
      expect(newId(source)).toMatch(V4);
    }
  });
});
