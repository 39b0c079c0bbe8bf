// Ownership of GLib values in the GTK backend.
//
// The adopt-or-ref rule: a pointer that a function returns "transfer full" (a `*_new()`, a
// `g_object_ref()`, most getters named `dup`) is adopted, `GObjectPtr<T>::adopt(p)`; a pointer
// returned "transfer none" (plain getters such as `webkit_web_view_get_settings`) is borrowed
// and must be referenced to be kept, `GObjectPtr<T>::ref(p)`. A floating reference (GtkWidget
// and other GInitiallyUnowned types before they are added to a container) is sunk by `ref`.
//
//   auto manager =
//   GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(...)); GErrorPtr
//   error; if (!g_file_set_contents(path, text, -1, error.out())) report(error->message);
//
// `SignalConnection` disconnects its handler when it is destroyed; whoever connects a signal
// keeps the connection as a member, so no handler outlives the object it points at.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <utility>

namespace inkmere::gtk {

template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  ~GObjectPtr() { reset(); }
  GObjectPtr(const GObjectPtr& other) : m_ptr(other.m_ptr) {
    if (m_ptr) g_object_ref(m_ptr);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(m_ptr, other.m_ptr);
    return *this;
  }

  // Takes over a reference the caller owns.
  static GObjectPtr adopt(T* ptr) {
    GObjectPtr result;
    result.m_ptr = ptr;
    return result;
  }
  // Adds a reference of its own (sinking a floating one).
  static GObjectPtr ref(T* ptr) {
    GObjectPtr result;
    result.m_ptr = ptr ? static_cast<T*>(g_object_ref_sink(ptr)) : nullptr;
    return result;
  }

  void reset() {
    if (m_ptr) g_object_unref(std::exchange(m_ptr, nullptr));
  }
  T* get() const { return m_ptr; }
  T* operator->() const { return m_ptr; }
  explicit operator bool() const { return m_ptr != nullptr; }

 private:
  T* m_ptr = nullptr;
};

// A GError the callee fills through `out()`.
class GErrorPtr {
 public:
  GErrorPtr() = default;
  ~GErrorPtr() { g_clear_error(&m_error); }
  GErrorPtr(const GErrorPtr&) = delete;
  GErrorPtr& operator=(const GErrorPtr&) = delete;

  GError** out() {
    g_clear_error(&m_error);
    return &m_error;
  }
  GError* get() const { return m_error; }
  GError* operator->() const { return m_error; }
  explicit operator bool() const { return m_error != nullptr; }

 private:
  GError* m_error = nullptr;
};

// A string the callee returned "transfer full" (freed with g_free).
class GCharPtr {
 public:
  GCharPtr() = default;
  explicit GCharPtr(gchar* text) : m_text(text) {}
  ~GCharPtr() { g_free(m_text); }
  GCharPtr(const GCharPtr&) = delete;
  GCharPtr& operator=(const GCharPtr&) = delete;

  const gchar* get() const { return m_text; }
  explicit operator bool() const { return m_text != nullptr; }

 private:
  gchar* m_text = nullptr;
};

// One signal handler, disconnected on destruction (when the instance is still alive).
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, const char* signal, GCallback callback, gpointer data)
      : m_instance(instance), m_id(g_signal_connect(instance, signal, callback, data)) {
    g_object_add_weak_pointer(G_OBJECT(m_instance), &m_instance);
  }
  ~SignalConnection() { disconnect(); }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;

  void disconnect() {
    if (!m_instance) return;
    g_signal_handler_disconnect(m_instance, m_id);
    g_object_remove_weak_pointer(G_OBJECT(m_instance), &m_instance);
    m_instance = nullptr;
  }

 private:
  gpointer m_instance = nullptr;
  gulong m_id = 0;
};

// Connects `callback` (a function of the signal's own signature) and returns the connection.
template <typename Callback>
std::unique_ptr<SignalConnection> connect_signal(gpointer instance, const char* signal,
                                                 Callback callback, gpointer data) {
  return std::make_unique<SignalConnection>(instance, signal, G_CALLBACK(callback), data);
}

}  // namespace inkmere::gtk
