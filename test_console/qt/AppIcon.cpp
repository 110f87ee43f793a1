/*
 * Gathers the application icon from one PNG resource for each size in APP_ICON_SIZES.
 */
#include "AppIcon.h"

#include "Resource.h"

QIcon LoadAppIcon()
{
    QIcon icon;
    for (const int size : APP_ICON_SIZES) {
        icon.addFile(QStringLiteral(":/icons/TestMorvikPinvale-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}
