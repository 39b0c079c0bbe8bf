// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { AssetLibraryPage } from '../../../ui/library/AssetLibraryPage';

afterEach(cleanup);

const shownNames = () =>
  Array.from(document.querySelectorAll('article[data-asset] h3')).map((h) => h.textContent);
const typeCard = (label: string) => screen.getByRole('button', { name: new RegExp(`^${label}\\s*\\d+$`) });

describe('the asset library page', () => {
  it('shows the counts and toggles the type filter from its card', () => {
    render(<AssetLibraryPage />);
    expect(screen.getByText('总计').parentElement!.textContent).toBe('总计5');
    expect(typeCard('道具').textContent).toBe('道具1');
    expect(typeCard('场景').textContent).toBe('场景1');
    expect(shownNames()).toHaveLength(5);

    fireEvent.click(typeCard('道具'));
    expect(shownNames()).toEqual(['时空密钥']);
    expect(typeCard('道具').getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(typeCard('道具'));
    expect(shownNames()).toHaveLength(5);

    // Another type's card replaces the filter instead of clearing it.
    fireEvent.click(typeCard('道具'));
    fireEvent.click(typeCard('角色'));
    expect(shownNames()).toEqual(['林远', '苏晴']);
  });

  it('searches with the filter and shows the empty state when nothing is left', () => {
    render(<AssetLibraryPage />);
    const search = screen.getByPlaceholderText('搜索资产名称、描述、标签...');
    fireEvent.change(search, { target: { value: '科幻' } });
    expect(shownNames()).toEqual(['深渊研究所', '时空密钥', '平行宇宙理论']);
    fireEvent.click(typeCard('角色'));
    expect(shownNames()).toEqual([]);
    expect(screen.getByText('没有找到匹配的资产')).toBeTruthy();
  });

  it('opens the dialog with empty fields each time and keeps nothing on 创建 or 取消', () => {
    render(<AssetLibraryPage />);
    fireEvent.click(screen.getByRole('button', { name: '新建资产' }));
    let dialog = within(screen.getByRole('dialog', { name: '新建资产' }));
    expect(dialog.getAllByRole('option').map((o) => o.textContent)).toEqual(['角色', '场景', '道具', '世界观']);
    fireEvent.change(dialog.getByLabelText('名称'), { target: { value: '新角色' } });
    fireEvent.change(dialog.getByLabelText('描述'), { target: { value: '一段描述' } });
    fireEvent.change(dialog.getByLabelText('标签'), { target: { value: '配角' } });
    fireEvent.change(dialog.getByLabelText('类型'), { target: { value: 'prop' } });
    fireEvent.click(dialog.getByRole('button', { name: '创建' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(shownNames()).toHaveLength(5);
    expect(screen.queryByText('新角色')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: '新建资产' }));
    dialog = within(screen.getByRole('dialog', { name: '新建资产' }));
    expect((dialog.getByLabelText('名称') as HTMLInputElement).value).toBe('');
    expect((dialog.getByLabelText('类型') as HTMLSelectElement).value).toBe('character');
    fireEvent.click(dialog.getByRole('button', { name: '取消' }));
    expect(screen.queryByRole('dialog')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: '新建资产' }));
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(shownNames()).toHaveLength(5);
  });
});
