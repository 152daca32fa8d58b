#pragma once
#include <stdexcept>
#include <QString>

namespace Reloj {

// An unexpected failure inside a terminal driver (a library that cannot be
// loaded, a broken call), as opposed to an ordinary "not connected" answer.
class DriverError : public std::runtime_error {
public:
    explicit DriverError(const QString& description)
        : std::runtime_error(description.toStdString()), description_(description)
    {}
    const QString& description() const { return description_; }
private:
    QString description_;
};

} // namespace Reloj
