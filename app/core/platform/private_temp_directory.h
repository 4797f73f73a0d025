#pragma once

#include <QString>

// A temporary folder that only this user can reach: $XDG_RUNTIME_DIR/ondrelis when the session
// has a runtime folder, otherwise ondrelis/run in the user's cache folder ($XDG_CACHE_HOME,
// ~/.cache), created with mode 0700 and refused when another user owns it or others can reach
// it. Files with fixed names go here rather than into the shared temporary folder, where another
// user could plant a link under the same name or take the folder's name first. Fails with a
// PlatformServiceException.
QString privateTempDirectory();
