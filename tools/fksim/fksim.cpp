// Simulated FK terminals behind the C interface of platform/fk/fk_api.h, for
// tests and the demo.
//
// Configuration: the INI file named by $FKSIM_CONFIG, or fksim.ini next to
// this library. One section per terminal, named by its IPv4 address:
//
//   [127.0.0.31]
//   product=6571482520 FK-SIM     ; text of data index 1 (default "0 FKSIM")
//   log=punches.txt               ; punch log, one record a line
//   status=terminal31.txt         ; where the terminal's state is kept
//   port=5005                     ; port that answers (default 5005)
//   password=0                    ; communication password (default none)
//   clock-offset=0                ; seconds the terminal's clock runs ahead (negative: behind)
//
// Relative paths are taken from the configuration file's directory. A punch
// log line is "employee,yyyy-mm-dd hh:mm:ss,verification,entry-exit", with an
// optional fifth field (a work code, ignored) so that ZK simulator logs serve
// too; empty lines and lines starting with '#' are skipped. A line that does
// not parse makes that read fail, which is how tests inject a broken log. A
// date that parses but cannot be (2024-02-31) is handed over as it stands, as
// a terminal with a damaged record does.
//
// The status file holds "connected=0|1", "enabled=0|1" and, once the clock
// was configured or set, "clock-offset=N",
// rewritten on every change. The enabled state and a clock that was set are
// read back from it on connection, so a terminal left locked stays locked and
// a clock set stays set across connections and processes, as on a real one.
// An address without a section refuses the connection.

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fk/fk_api.h"

namespace {

using Section = std::map<std::string, std::string>;

std::string trim(const std::string& s)
{
    const auto begin = s.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return {};
    const auto end = s.find_last_not_of(" \t\r\n");
    return s.substr(begin, end - begin + 1);
}

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string configPath()
{
    if (const char* env = std::getenv("FKSIM_CONFIG"); env && *env)
        return env;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&configPath), &info) && info.dli_fname) {
        std::string self = info.dli_fname;
        const auto slash = self.rfind('/');
        return (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + "fksim.ini";
    }
    return "fksim.ini";
}

std::string directoryOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string resolve(const std::string& base, const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    return base + path;
}

// The section of `ip`, with keys in lower case; empty when there is none.
bool readSection(const std::string& file, const std::string& ip, Section& out)
{
    std::ifstream in(file);
    std::string line;
    bool inside = false, found = false;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            inside = trim(line.substr(1, line.size() - 2)) == ip;
            found = found || inside;
            continue;
        }
        const auto eq = line.find('=');
        if (!inside || eq == std::string::npos)
            continue;
        std::string value = line.substr(eq + 1);
        if (const auto comment = value.find(';'); comment != std::string::npos)
            value = value.substr(0, comment);
        out[lower(trim(line.substr(0, eq)))] = trim(value);
    }
    return found;
}

bool parseInt(const std::string& text, int32_t& value)
{
    const std::string t = trim(text);
    if (t.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(t.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX)
        return false;
    value = static_cast<int32_t>(v);
    return true;
}

bool parseRecord(const std::string& line, int32_t& employee, int32_t& verify, int32_t& inOut, fk_datetime& when)
{
    std::vector<std::string> fields;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, ','))
        fields.push_back(field);
    if (fields.size() != 4 && fields.size() != 5)
        return false;
    if (!parseInt(fields[0], employee) || !parseInt(fields[2], verify) || !parseInt(fields[3], inOut))
        return false;
    fk_datetime t{};
    char tail = 0;
    if (std::sscanf(trim(fields[1]).c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &t.year, &t.month, &t.day, &t.hour, &t.minute,
                    &t.second, &tail)
        != 6)
        return false;
    when = t;
    return true;
}

struct Terminal {
    bool connected = false;
    bool enabled = true;
    std::string product;
    std::string statusFile;
    std::vector<std::string> log; // lines of the loaded punch log
    std::string logFile;
    size_t next = 0;
    long long clockOffset = 0;
    bool clockKept = false; // the offset was configured or set: the status file keeps it
};

std::mutex mutex;
Terminal current; // the one open connection; handle 1

void writeStatus()
{
    if (current.statusFile.empty())
        return;
    std::ofstream out(current.statusFile, std::ios::trunc);
    out << "connected=" << (current.connected ? 1 : 0) << "\n"
        << "enabled=" << (current.enabled ? 1 : 0) << "\n";
    if (current.clockKept)
        out << "clock-offset=" << current.clockOffset << "\n";
}

// The value of "key=" in the status file, when it is there.
bool readStatus(const std::string& statusFile, const std::string& key, std::string& value)
{
    std::ifstream in(statusFile);
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.rfind(key + "=", 0) == 0) {
            value = line.substr(key.size() + 1);
            return true;
        }
    }
    return false;
}

// Wall-clock fields as seconds of a calendar without zones, and back.
long long wallSeconds(const fk_datetime& t)
{
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    return static_cast<long long>(timegm(&tm));
}

fk_datetime wallFields(long long seconds)
{
    const std::time_t s = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&s, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// The station's local wall clock, as seconds of that calendar.
long long hostWallSeconds()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return wallSeconds({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec});
}

constexpr int32_t kHandle = 1;

bool open(int32_t handle)
{
    return handle == kHandle && current.connected;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t FK_ConnectNet(int32_t, const char* ip, int32_t port, int32_t, int32_t,
                                                             int32_t password)
{
    std::lock_guard lock(mutex);
    const std::string file = configPath();
    Section section;
    if (!ip || !readSection(file, ip, section))
        return 0;
    int32_t wantedPort = 5005, wantedPassword = 0;
    if (section.count("port"))
        parseInt(section["port"], wantedPort);
    if (section.count("password"))
        parseInt(section["password"], wantedPassword);
    if (port != wantedPort || password != wantedPassword)
        return 0;

    const std::string base = directoryOf(file);
    current = Terminal{};
    current.connected = true;
    current.product = section.count("product") ? section["product"] : "0 FKSIM";
    current.logFile = resolve(base, section["log"]);
    current.statusFile = resolve(base, section["status"]);
    std::string stored;
    current.enabled = !readStatus(current.statusFile, "enabled", stored) || stored != "0";
    int32_t offset = 0;
    if (readStatus(current.statusFile, "clock-offset", stored) ? parseInt(stored, offset)
                                                               : parseInt(section["clock-offset"], offset)) {
        current.clockOffset = offset;
        current.clockKept = true;
    }
    writeStatus();
    return kHandle;
}

__attribute__((visibility("default"))) int32_t FK_GetProductData(int32_t handle, int32_t index, char* buffer,
                                                                 int32_t capacity)
{
    std::lock_guard lock(mutex);
    if (!open(handle) || index != 1 || !buffer || capacity <= 0)
        return 0;
    const size_t n = std::min(current.product.size(), static_cast<size_t>(capacity));
    std::memcpy(buffer, current.product.data(), n);
    if (n < static_cast<size_t>(capacity))
        buffer[n] = '\0';
    return 1;
}

__attribute__((visibility("default"))) int32_t FK_EnableDevice(int32_t handle, uint8_t enable)
{
    std::lock_guard lock(mutex);
    if (!open(handle))
        return 0;
    current.enabled = enable != 0;
    writeStatus();
    return 1;
}

__attribute__((visibility("default"))) int32_t FK_LoadGeneralLogData(int32_t handle, int32_t)
{
    std::lock_guard lock(mutex);
    if (!open(handle))
        return 0;
    current.log.clear();
    current.next = 0;
    std::ifstream in(current.logFile);
    if (!in)
        return 0;
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (!line.empty() && line[0] != '#')
            current.log.push_back(line);
    }
    return 1;
}

__attribute__((visibility("default"))) int32_t FK_GetGeneralLogData(int32_t handle, int32_t* employee, int32_t* verify,
                                                                    int32_t* inOut, fk_datetime* when)
{
    std::lock_guard lock(mutex);
    if (!open(handle) || !employee || !verify || !inOut || !when)
        return -1;
    if (current.next >= current.log.size())
        return 0;
    int32_t e = 0, v = 0, io = 0;
    fk_datetime t{};
    if (!parseRecord(current.log[current.next], e, v, io, t))
        return -1;
    ++current.next;
    *employee = e;
    *verify = v;
    *inOut = io;
    *when = t;
    return 1;
}

__attribute__((visibility("default"))) int32_t FK_GetDeviceTime(int32_t handle, fk_datetime* when)
{
    std::lock_guard lock(mutex);
    if (!open(handle) || !when)
        return 0;
    *when = wallFields(hostWallSeconds() + current.clockOffset);
    return 1;
}

__attribute__((visibility("default"))) int32_t FK_SetDeviceTime(int32_t handle, const fk_datetime* when)
{
    std::lock_guard lock(mutex);
    if (!open(handle) || !when || when->month < 1 || when->month > 12 || when->day < 1 || when->day > 31)
        return 0;
    current.clockOffset = wallSeconds(*when) - hostWallSeconds();
    current.clockKept = true;
    writeStatus();
    return 1;
}

__attribute__((visibility("default"))) int32_t FK_DisConnect(int32_t handle)
{
    std::lock_guard lock(mutex);
    if (!open(handle))
        return 0;
    current.connected = false;
    writeStatus();
    current.log.clear();
    return 1;
}

} // extern "C"
