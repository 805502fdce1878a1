/*
 * Hands the process arguments to halvexMain and returns its result.
 */
#include "startup.h"

int main(int argc, char** argv)
{
    return halvexMain(argc, argv);
}
