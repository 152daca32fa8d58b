#pragma once
#include <QString>

namespace cloud {

// The parts of the Sync window that the synchronisation touches: the caption
// line `Label`, the page area (the text of the last page) and event processing.
class SyncView {
public:
    virtual ~SyncView() = default;
    virtual void setLabel(const QString& caption) = 0;
    virtual void setPagina(const QString& texto) = 0;
    virtual void processEvents() = 0;
};

} // namespace cloud
