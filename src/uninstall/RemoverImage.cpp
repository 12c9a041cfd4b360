// The remover's executable as it was built, taken in by the assembler.
#include "uninstall/RemoverImage.h"

asm(".section .rodata\n"
    ".global RemoverImage\n"
    ".global RemoverImageEnd\n"
    ".balign 16\n"
    "RemoverImage:\n"
    ".incbin \"" REMOVER_IMAGE_PATH "\"\n"
    "RemoverImageEnd:\n"
    ".previous\n");
