#pragma once

namespace baylark::widgetReload {

// The application asks the widget to read the snapshot again with one signal on the session bus;
// both executables take the names from here. The argument is the widget kind.
inline constexpr char objectPath[] = "/app/baylark/Widget";
inline constexpr char interfaceName[] = "app.baylark.Widget";
inline constexpr char signalName[] = "ReloadTimelines";
inline constexpr char storageKind[] = "app.baylark.storage";

} // namespace baylark::widgetReload
