// One test program for the card images: storing and stamping, and the card run.
#include <QGuiApplication>

int runCardImageTests(int argc, char **argv);
int runCardRunTests(int argc, char **argv);

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    int status = runCardImageTests(argc, argv);
    status |= runCardRunTests(argc, argv);
    return status;
}
