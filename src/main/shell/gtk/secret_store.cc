/*
 * Stores, looks up and deletes credentials in the user's keyring through libsecret's blocking
 * calls. All three methods address an entry by the same schema and its one attribute, the
 * credential's name, so get() and remove() find what set() stored. Failures go through
 * service_error(), which turns GLib's error into one `unavailable` text.
 */
#include "shell/gtk/secret_store.h"

#include <libsecret/secret.h>

#include <string>

#include "shell/gtk/glib_ptr.h"

namespace inkmere::gtk {
namespace {

const SecretSchema* schema() {
  static const SecretSchema k_schema = {
      k_credential_schema,
      SECRET_SCHEMA_NONE,
      {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &k_schema;
}

// The service's reason; GLib's texts name the bus or the service, never the secret.
Error service_error(const char* action, std::string_view name, const GError* error) {
  std::string text =
      std::string("the credential ") + std::string(name) + " could not be " + action + ": ";
  text += error && error->message ? error->message : "the Secret Service did not answer";
  // A D-Bus or I/O error is taken to mean that the service itself was not reached, which gets a
  // sentence around the detail; another domain, or no GError, gives the detail alone.
  const bool no_service = error && (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR);
  if (no_service) {
    return unavailable("no Secret Service is available to keep API keys (" + text + ")");
  }
  return unavailable(text);
}

}  // namespace

Status SecretServiceStore::set(std::string_view name, std::string_view secret) {
  const std::string key(name);
  const std::string value(secret);
  const std::string label = "砚舟创作: " + key;
  GErrorPtr error;
  const gboolean stored =
      secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                 nullptr, error.out(), "name", key.c_str(), nullptr);
  if (!stored) return service_error("stored", name, error.get());
  return Ok{};
}

Result<std::optional<std::string>> SecretServiceStore::get(std::string_view name) {
  const std::string key(name);
  GErrorPtr error;
  gchar* found =
      secret_password_lookup_sync(schema(), nullptr, error.out(), "name", key.c_str(), nullptr);
  // The error is looked at first because null has two meanings: without an error it means no such
  // entry, a success with an empty optional.
  if (error) return service_error("read", name, error.get());
  if (found == nullptr) return std::optional<std::string>();
  std::optional<std::string> value{std::string(found)};
  secret_password_free(found);  // wipes the memory before freeing it
  return value;
}

Status SecretServiceStore::remove(std::string_view name) {
  const std::string key(name);
  GErrorPtr error;
  // The returned flag is left unread: it is also false when nothing matched, so removing an absent
  // credential succeeds and only a GError counts as failure.
  secret_password_clear_sync(schema(), nullptr, error.out(), "name", key.c_str(), nullptr);
  if (error) return service_error("removed", name, error.get());
  return Ok{};
}

}  // namespace inkmere::gtk
