#pragma once

namespace cloud {
class Sync;
}

namespace cloud::ui {

// The cloud step at the end of a reading cycle: unless krvwin.ini's
// CONFIGURACION SYNCNUBELECTOR is "0", shows the Sync window modally; the
// window logs in, runs one synchronisation and closes itself. While no cloud
// address is configured (URLNUBE) nothing is sent; standard error says so
// once per start.
void runCloudStep();

// The process's synchronisation state (created on first use, with the Qt
// Network transport and every catalogue member registered).
Sync& syncDelProceso();

} // namespace cloud::ui
