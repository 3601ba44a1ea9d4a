// The application title: message box titles, window captions, the settings
// store's application name.
#ifndef TONQUILL_SERVICES_APP_TITLE_H
#define TONQUILL_SERVICES_APP_TITLE_H

namespace tonquill {

inline constexpr char AppTitle[] = "Tonquill";

} // namespace tonquill

#endif
