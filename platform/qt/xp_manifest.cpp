/*
 * Constructing the object hands the running application to ApplyHouseStyle.
 */
#include "xp_manifest.h"

#include "house_style.h"

#include <QApplication>

namespace crossfade {

TXPManifest::TXPManifest(QObject* parent) : QObject(parent)
{
    // Without a QApplication the cast gives null and nothing is styled.
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
        ApplyHouseStyle(*application);
}

}  // namespace crossfade
