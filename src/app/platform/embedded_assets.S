// The logo and the DejaVu fonts, assembled into read-only data so the program reads no files at run
// time. The files are found on the assembler's include path (set in CMakeLists.txt); each blob gets a
// begin and an end symbol, declared for C++ in assets.h.

#define ZV_BLOB(name, file)            \
    .global name##_begin;              \
    .global name##_end;                \
    .type name##_begin, @object;       \
    .balign 16;                        \
name##_begin:                          \
    .incbin file;                      \
name##_end:                            \
    .byte 0;                           \
    .size name##_begin, name##_end - name##_begin

    .section .rodata.zv_assets, "a", @progbits

ZV_BLOB(zv_logo_png, "logo.png")
ZV_BLOB(zv_dejavu_sans, "DejaVuSans.ttf")
ZV_BLOB(zv_dejavu_sans_bold, "DejaVuSans-Bold.ttf")
ZV_BLOB(zv_dejavu_sans_mono, "DejaVuSansMono.ttf")
ZV_BLOB(zv_dejavu_sans_mono_bold, "DejaVuSansMono-Bold.ttf")

    .section .note.GNU-stack, "", @progbits
