#include "core/bridge/page_outbox.h"

#include <utility>

#include "core/base/json_text.h"

namespace inkmere {
namespace {

enum EntryKind { k_channel_message = 0, k_resolve = 1, k_reject = 2 };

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
}

void PageOutbox::close() {
  std::lock_guard lock(m_mutex);
  m_closed = true;
  ++m_epoch;
  m_pending.clear();
}

Status PageOutbox::push_channel_message(const PageDocument& document, std::string_view channel_id,
                                        nlohmann::json message) {
  return push(document, "[0," + json_for_script(nlohmann::json(std::string(channel_id))) + "," +
                            json_for_script(message) + "]");
}

void PageOutbox::push_reply(const PageDocument& document, std::uint64_t call_id, bool ok,
                            nlohmann::json value) {
  // A reply for a document that is gone has no one to go to.
  (void)push(document, "[" + std::to_string(ok ? k_resolve : k_reject) + "," +
                           std::to_string(call_id) + "," + json_for_script(value) + "]");
}

Status PageOutbox::push(const PageDocument& document, std::string entry) {
  std::lock_guard lock(m_mutex);
  if (m_closed || document.epoch != m_epoch)
    return unavailable("the page that owns the channel is gone");
  m_pending.push_back({document.token, std::move(entry)});
  if (!m_flush_posted) {
    m_flush_posted = true;
    m_main_thread.post([self = shared_from_this()] { self->flush(); });
  }
  return Ok{};
}

void PageOutbox::flush() {
  std::vector<OutboxEntry> batch;
  {
    std::lock_guard lock(m_mutex);
    m_flush_posted = false;
    batch.swap(m_pending);
  }
  if (!batch.empty()) m_evaluate(delivery_script(batch));
}

std::string PageOutbox::delivery_script(const std::vector<OutboxEntry>& entries) {
  std::size_t size = 64;
  for (const auto& entry : entries) size += entry.entry.size() + 1;
  std::string script;
  script.reserve(size);
  script += "window.__SIVELO__&&window.__SIVELO__.__deliver([";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const bool new_segment = i == 0 || entries[i].token != entries[i - 1].token;
    if (new_segment) {
      if (i) script += "]],";
      script += "[" + json_for_script(nlohmann::json(entries[i].token)) + ",[";
    } else {
      script += ',';
    }
    script += entries[i].entry;
  }
  if (!entries.empty()) script += "]]";
  script += "]);";
  return script;
}

}  // namespace inkmere
