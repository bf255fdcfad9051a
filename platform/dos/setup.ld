/* Tiny-model MZ executable: one 64 KiB segment holding the program segment
   prefix (0000h-00FFh), the code and data from 0100h, the zeroed data, the
   stack and the near heap.  The 32-byte MZ header is written here, so no
   other tool is needed: no relocations, CS and SS at FFF0h relative to the
   load segment (that is, the PSP itself), IP 0100h.  After loading,
   CS = DS = ES = SS = PSP, exactly as for a .COM program.

   Memory the program keeps: DOS gives the program block the image plus
   e_minalloc paragraphs (enough for the zeroed data and the stack); the
   start-up code shrinks it to that, and the near heap grows it again with
   DOS function 4Ah as blocks are asked for. */

OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)

STACK_SIZE = 0x1800;          /* the program's own stack */
HEAP_RESERVE = 0x2800;        /* the least the near heap must be able to grow to */

SECTIONS
{
  . = 0xE0;                   /* the header lies in the 32 bytes before 0100h */
  .header : {
    SHORT(0x5A4D)                                       /* "MZ" */
    SHORT((__image_end - 0xE0) % 512)                   /* bytes in the last page */
    SHORT((__image_end - 0xE0 + 511) / 512)             /* pages in the file */
    SHORT(0)                                            /* relocations */
    SHORT(2)                                            /* header paragraphs */
    SHORT((__stack_top - __image_end + 15) / 16)        /* minimum extra paragraphs */
    SHORT((__stack_top - __image_end + 15) / 16)        /* maximum extra paragraphs */
    SHORT(0xFFF0)                                       /* SS, relative: the PSP */
    SHORT(__stack_top - 2)                              /* SP */
    SHORT(0)                                            /* checksum */
    SHORT(0x0100)                                       /* IP */
    SHORT(0xFFF0)                                       /* CS, relative: the PSP */
    SHORT(0x1C)                                         /* relocation table offset */
    SHORT(0)                                            /* overlay */
    LONG(0)                                             /* padding to 32 bytes */
  }

  . = 0x100;
  .text : {
    *(.text.start)
    *(.text .text.*)
    *(.rodata .rodata.*)
  }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  .data : {
    *(.data .data.*)
    . = ALIGN(2);
    __image_end = .;
  }
  .bss (NOLOAD) : {
    . = ALIGN(16);
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  . = __bss_end + STACK_SIZE;
  __stack_top = .;
  __heap_start = .;

  /DISCARD/ : {
    *(.comment) *(.note*) *(.eh_frame*) *(.gnu*) *(.debug*) *(.fini_array*) *(.ctors) *(.dtors)
  }
}

ASSERT(__heap_start + HEAP_RESERVE <= 0x10000,
       "SETUP image outgrows its 64 KiB segment (code, data, stack and heap)")
ASSERT((__image_end - 0xE0) > 32, "empty image")
