/*
 * Runs the widget as a program of its own: it reads the family from the command line, prepares the
 * theme, shows one host window and enters the event loop. It exits with 2 for an unknown family
 * and 1 when the view does not load.
 */
#include <QCommandLineParser>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

#include "Kit/QuickTheme.h"
#include "WidgetHost.h"

// Statically linked QML plugins must be imported by name, or their modules are not registered.
Q_IMPORT_QML_PLUGIN(Baylark_KitPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_WidgetPlugin)

using namespace baylark;
using namespace baylark::widget;

int main(int argc, char *argv[]) {
  QGuiApplication app(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("baylark-widget"));
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Baylark"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Free space, trend and what you can free up."));
  parser.addHelpOption();
  const QCommandLineOption familyOption(QStringLiteral("family"),
                                        QStringLiteral("The widget's size: small or medium."),
                                        QStringLiteral("family"), QStringLiteral("small"));
  parser.addOption(familyOption);
  // Ends the program itself on --help or an unknown option.
  parser.process(app);
  const QString family = parser.value(familyOption);
  if (family != QLatin1String("small") && family != QLatin1String("medium")) {
    std::fprintf(stderr, "baylark-widget: --family must be small or medium\n");
    return 2;
  }

  // Comes before the host, whose constructor reads the theme's dark flag.
  QuickTheme::instance()->apply();
  WidgetHost host(family == QLatin1String("medium") ? Family::medium : Family::small,
                  StorageProvider(), [](const QUrl &url) { QDesktopServices::openUrl(url); });
  if (!host.show())
    return 1;
  return app.exec();
}
