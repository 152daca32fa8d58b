#pragma once
#include <QIcon>
#include <QString>

class QMenu;
class QWidget;

namespace DirWin {

// A window that owns a notification-area icon receives its mouse events as
// the codes of the product's tray callback and names the menu to pop up.
class TrayOwner {
public:
    static constexpr int kBotonIzquierdo = 513;
    static constexpr int kDobleClic = 515;
    static constexpr int kBotonDerecho = 516;
    virtual ~TrayOwner() = default;
    virtual void trayCallback(int codigo) = 0;
    virtual QMenu* trayMenu() = 0;
};

enum AccionBandeja { NIM_ADD = 0, NIM_MODIFY = 1, NIM_DELETE = 2 };

// Adds (0), modifies (1) or deletes (2) the notification-area icon of `owner`
// (a QWidget that is also a TrayOwner) with the given tip and icon. Any other
// action does nothing. The tip keeps at most 63 characters.
void IconoBandeja(int accion, QWidget* owner, const QString& tip, const QIcon& icon);

} // namespace DirWin
