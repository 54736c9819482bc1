#pragma once

#include "app/home_layout.h"

#include <QtQml/qqml.h>

namespace trovane {

// Registers the layout state (a plain QtCore object of the application library) with
// the screens, so they can name its values: HomeLayout.Received, HomeLayout.Transfers.
struct HomeLayoutType
{
    Q_GADGET
    QML_FOREIGN(trovane::HomeLayout)
    QML_NAMED_ELEMENT(HomeLayout)
    QML_UNCREATABLE("The layout state belongs to the program")
};

} // namespace trovane
