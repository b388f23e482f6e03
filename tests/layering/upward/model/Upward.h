// A model header that reaches up into the views and into Qt: the layering check must refuse it.
#pragma once

#include <QWidget>
#include <xcb/xcb.h>

#include "ui/SwitcherPanel.h"
