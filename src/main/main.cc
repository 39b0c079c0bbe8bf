// Process entry of the host: start-up, then the GTK window until it closes.
#include "core/startup.h"
#include "shell/gtk/gtk_host_shell.h"

int main() {
  inkmere::gtk::GtkHostShell shell;
  return inkmere::run_host(shell);
}
