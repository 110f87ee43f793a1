// The application icon IDR_MAINFRAME, in every size rendered from icon.svg.
#pragma once

#include <QIcon>

QIcon LoadAppIcon();
