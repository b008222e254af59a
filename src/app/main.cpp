#include <QApplication>
#include <QLabel>

// Placeholder start-up until the main window lands.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QLabel label(QStringLiteral("Quorvane"));
    label.resize(692, 454);
    label.show();
    return app.exec();
}
