/*
 * Passes the command line on; runWidgetProgram's result becomes the exit status.
 */
#include "LumarooGroupExtension/widgetcommands.h"

int main(int argc, char **argv)
{
    return runWidgetProgram(argc, argv);
}
