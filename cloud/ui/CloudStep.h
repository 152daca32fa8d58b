#pragma once

namespace cloud {
class Sync;
}

namespace cloud::ui {

// The cloud step at the end of a reading cycle: unless krvwin.ini's
// CONFIGURACION SYNCNUBELECTOR is "0", shows the Sync window modally; the
// window logs in, runs one synchronisation and closes itself.
void runCloudStep();

// The process's synchronisation state (created on first use, with the Qt
// Network transport and every catalogue member registered).
Sync& syncDelProceso();

} // namespace cloud::ui
