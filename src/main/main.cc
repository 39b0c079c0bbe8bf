// Process entry of the host: start-up, then the GTK window until it closes.
#include "gtk_host_shell.h"
#include "startup.h"

int main() {
  inkmere::gtk::GtkHostShell shell;
  return inkmere::run_host(shell);
}
