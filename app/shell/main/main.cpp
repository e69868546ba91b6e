/*
 * Hands the process arguments to quorvaneMain and returns its exit code.
 */
#include <app/shell/QuorvaneApplication.h>

int main(int argc, char** argv)
{
    return quorvaneMain(argc, argv);
}
