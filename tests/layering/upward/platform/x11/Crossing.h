// An X11 backend header that reaches into the Wayland backend and speaks Wayland: the layering check must refuse it.
#pragma once

#include <wayland-client.h>

#include "platform/wayland/SwayIpc.h"
