// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>

int runMailDateTests(int argc, char **argv);
int runAccountsDialogTests(int argc, char **argv);
int runAccountTestTests(int argc, char **argv);

// The test classes of this folder share one executable.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int failed = 0;
    failed += runMailDateTests(argc, argv);
    failed += runAccountsDialogTests(argc, argv);
    failed += runAccountTestTests(argc, argv);
    return failed;
}
