#include "core/bridge/page_outbox.h"

#include <utility>

#include "core/base/json_text.h"
#include "core/base/text.h"

namespace inkmere {
namespace {

enum EntryKind { k_channel_message = 0, k_resolve = 1, k_reject = 2, k_channel_messages = 3 };

// A channel is named by its document's token and its page-side id, so that a close that arrives
// late never closes a channel of the next document.
std::string channel_key(const PageDocument& document, std::string_view channel_id) {
  std::string key = document.token;
  key += '\n';
  key += channel_id;
  return key;
}

}  // namespace

std::string json_for_script(const nlohmann::json& value) {
  const std::string text = dump_lossy(value);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // U+2028 and U+2029 are E2 80 A8 / E2 80 A9 in UTF-8.
    if (text[i] == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
        (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else if (text[i] == '<' && i + 1 < text.size() && text[i + 1] == '/') {
      out += "\\u003c";
    } else {
      out += text[i];
    }
  }
  return out;
}

void append_script_string(std::string& out, std::string_view text) {
  if (!is_valid_utf8(text)) {
    append_script_string(out, decode_utf8_lossy(text));
    return;
  }
  static constexpr char k_hex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  const auto flush_run = [&](std::size_t end) { out.append(text.data() + run, end - run); };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const char* escape = nullptr;
    std::size_t width = 1;
    char unicode[7] = {'\\', 'u', '0', '0', 0, 0, 0};
    if (c == '"') {
      escape = "\\\"";
    } else if (c == '\\') {
      escape = "\\\\";
    } else if (c < 0x20) {
      switch (c) {
        case '\b': escape = "\\b"; break;
        case '\f': escape = "\\f"; break;
        case '\n': escape = "\\n"; break;
        case '\r': escape = "\\r"; break;
        case '\t': escape = "\\t"; break;
        default:
          unicode[4] = k_hex[c >> 4];
          unicode[5] = k_hex[c & 0xF];
          escape = unicode;
      }
    } else if (c == '<' && i + 1 < text.size() && text[i + 1] == '/') {
      escape = "\\u003c";
    } else if (c == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      // U+2028 and U+2029 end a line in a script.
      escape = text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      width = 3;
    }
    if (escape == nullptr) continue;
    flush_run(i);
    out += escape;
    i += width - 1;
    run = i + 1;
  }
  flush_run(text.size());
  out += '"';
}

PageOutbox::PageOutbox(MainThread& main_thread, Evaluate evaluate)
    : m_main_thread(main_thread), m_evaluate(std::move(evaluate)) {}

std::uint64_t PageOutbox::epoch() const {
  std::lock_guard lock(m_mutex);
  return m_epoch;
}

void PageOutbox::begin_document() {
  std::lock_guard lock(m_mutex);
  ++m_epoch;
  m_pending.clear();
  m_closed_channels.clear();
  // The new document waits for no script of the old one.
  m_in_flight = false;
  ++m_generation;
}

void PageOutbox::close() {
  std::lock_guard lock(m_mutex);
  m_closed = true;
  ++m_epoch;
  m_pending.clear();
  m_closed_channels.clear();
}

void PageOutbox::close_channel(const PageDocument& document, std::string_view channel_id) {
  std::lock_guard lock(m_mutex);
  if (!m_closed && document.epoch == m_epoch)
    m_closed_channels.insert(channel_key(document, channel_id));
}

Status PageOutbox::channel_status(const PageDocument& document, std::string_view channel_id) const {
  std::lock_guard lock(m_mutex);
  return refusal(document, channel_id);
}

Status PageOutbox::refusal(const PageDocument& document,
                           std::optional<std::string_view> channel_id) const {
  if (m_closed || document.epoch != m_epoch)
    return unavailable("the page that owns the channel is gone");
  if (channel_id && !m_closed_channels.empty() &&
      m_closed_channels.contains(channel_key(document, *channel_id)))
    return unavailable("the page closed the channel");
  return Ok{};
}

Status PageOutbox::push_channel_message(const PageDocument& document, std::string_view channel_id,
                                        std::string_view text) {
  OutboxEntry entry{document.token, k_channel_message, {}, {}};
  append_script_string(entry.id, channel_id);
  append_script_string(entry.value, text);
  return push(document, std::move(entry), channel_id);
}

void PageOutbox::push_reply(const PageDocument& document, std::uint64_t call_id, bool ok,
                            nlohmann::json value) {
  // A reply for a document that is gone has no one to go to.
  (void)push(document, OutboxEntry{document.token, ok ? k_resolve : k_reject,
                                   std::to_string(call_id), json_for_script(value)});
}

Status PageOutbox::push(const PageDocument& document, OutboxEntry entry,
                        std::optional<std::string_view> channel_id) {
  std::lock_guard lock(m_mutex);
  RETURN_IF_ERROR(refusal(document, channel_id));
  m_pending.push_back(std::move(entry));
  if (!m_flush_posted && !m_in_flight) {
    m_flush_posted = true;
    m_main_thread.post([self = shared_from_this()] { self->flush(); });
  }
  return Ok{};
}

void PageOutbox::flush() {
  std::vector<OutboxEntry> batch;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(m_mutex);
    m_flush_posted = false;
    if (m_in_flight || m_pending.empty()) return;
    batch.swap(m_pending);
    m_in_flight = true;
    generation = ++m_generation;
  }
  m_evaluate(delivery_script(batch),
             [self = shared_from_this(), generation] { self->delivered(generation); });
}

void PageOutbox::delivered(std::uint64_t generation) {
  {
    std::lock_guard lock(m_mutex);
    if (generation != m_generation) return;  // a script of an earlier document
    m_in_flight = false;
    if (m_pending.empty()) return;
  }
  flush();
}

std::string PageOutbox::delivery_script(const std::vector<OutboxEntry>& entries) {
  std::size_t size = 64;
  for (const auto& entry : entries) size += entry.id.size() + entry.value.size() + 8;
  std::string script;
  script.reserve(size);
  script += "window.__SIVELO__&&window.__SIVELO__.__deliver([";
  for (std::size_t i = 0; i < entries.size();) {
    const bool new_segment = i == 0 || entries[i].token != entries[i - 1].token;
    if (new_segment) {
      if (i) script += "]],";
      script += '[';
      append_script_string(script, entries[i].token);
      script += ",[";
    } else {
      script += ',';
    }
    // A run of messages of one channel, within the segment.
    std::size_t end = i + 1;
    if (entries[i].kind == k_channel_message) {
      while (end < entries.size() && entries[end].kind == k_channel_message &&
             entries[end].id == entries[i].id && entries[end].token == entries[i].token)
        ++end;
    }
    script += '[';
    script += std::to_string(end - i > 1 ? k_channel_messages : entries[i].kind);
    script += ',';
    script += entries[i].id;
    script += ',';
    if (end - i > 1) {
      script += '[';
      for (std::size_t j = i; j < end; ++j) {
        if (j > i) script += ',';
        script += entries[j].value;
      }
      script += ']';
    } else {
      script += entries[i].value;
    }
    script += ']';
    i = end;
  }
  if (!entries.empty()) script += "]]";
  script += "]);";
  return script;
}

}  // namespace inkmere
