// The built-in preview window as a small stay-on-top Qt tool window.
#pragma once

namespace tovi {

// Registers the Qt preview window with the engine; call once the Qt application exists.
void InstallQtPreviewWindow();

}  // namespace tovi
