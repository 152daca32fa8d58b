#pragma once
#include <optional>
#include <QString>

// The settings-file format on decoded text (one character per stored byte),
// with the rules of the Windows profile-string functions: section and key
// names compare case-insensitively, the first matching section and key win,
// blanks around names and values are not part of them.
namespace support::ini {

// Longest value a read gives back.
inline constexpr int maxValueLength = 999;

// The value of the key, or nothing when the section or key is missing.
std::optional<QString> find(const QString& content, const QString& section, const QString& key);

// The content with the key set to the value (created with its section when
// missing). Every line except the one written keeps its exact text; the
// value must already be free of line breaks.
QString withValue(const QString& content, const QString& section, const QString& key, const QString& value);

// What a read gives back after the value has been written: line breaks as
// spaces, surrounding blanks removed, cut to the longest readable value.
QString storedForm(const QString& value);

} // namespace support::ini
