/*
 * Adds, updates and removes a window's tray icon, keeping at most one per window. The icon is a
 * named direct child of its owner, and each call finds it by that name, so no pointer is stored
 * between calls. Clicks go back to the owner as numeric codes.
 */
#include "station/IconoBandeja.h"

#include <QSystemTrayIcon>
#include <QWidget>

namespace DirWin {

namespace {
const char* const kNombre = "bandeja";
constexpr int kLargoTip = 63;

// Reasons without a code, such as a middle click, give 0.
int codigoDe(QSystemTrayIcon::ActivationReason motivo)
{
    switch (motivo) {
    case QSystemTrayIcon::Trigger:
        return TrayOwner::kBotonIzquierdo;
    case QSystemTrayIcon::DoubleClick:
        return TrayOwner::kDobleClic;
    case QSystemTrayIcon::Context:
        return TrayOwner::kBotonDerecho;
    default:
        return 0;
    }
}
} // namespace

void IconoBandeja(int accion, QWidget* owner, const QString& tip, const QIcon& icon)
{
    auto* existente = owner->findChild<QSystemTrayIcon*>(QString::fromLatin1(kNombre), Qt::FindDirectChildrenOnly);
    switch (accion) {
    case NIM_ADD: {
        // A second add changes nothing, not even the tip or icon.
        if (existente)
            return;
        auto* bandeja = new QSystemTrayIcon(icon, owner);
        bandeja->setObjectName(QString::fromLatin1(kNombre));
        bandeja->setToolTip(tip.left(kLargoTip));
        // An owner that is no TrayOwner still gets an icon, without menu or clicks.
        if (auto* dueno = dynamic_cast<TrayOwner*>(owner)) {
            bandeja->setContextMenu(dueno->trayMenu());
            QObject::connect(
                bandeja, &QSystemTrayIcon::activated, owner,
                [dueno](QSystemTrayIcon::ActivationReason motivo) { dueno->trayCallback(codigoDe(motivo)); });
        }
        bandeja->show();
        return;
    }
    case NIM_MODIFY:
        if (existente) {
            existente->setToolTip(tip.left(kLargoTip));
            existente->setIcon(icon);
        }
        return;
    case NIM_DELETE:
        if (existente) {
            existente->hide();
            // Deleted at once, so a following NIM_ADD does not find it and return.
            delete existente;
        }
        return;
    default:
        return;
    }
}

} // namespace DirWin
