#pragma once
#include <QString>

namespace station {

// Keeps a settings file that holds a password from other users: its mode
// becomes at most 0640 when its group is the one the station runs as (the
// service's group, which an administrator may let read it), else at most
// 0600. Permissions are only ever taken away. When they cannot be (the file
// belongs to another user), one line on standard error says so.
void keepFromOthers(const QString& path);

} // namespace station
