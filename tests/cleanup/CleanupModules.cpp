#include <QtQml/qqmlextensionplugin.h>

// The QML modules the cleanup screens' views load, imported once for each view test program.
Q_IMPORT_QML_PLUGIN(Baylark_KitPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_SharedPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_CleanupPlugin)
