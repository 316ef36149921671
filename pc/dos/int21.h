// DOS's int 21h: the machine's DOS (dos.h) called with the register block,
// as a DOS program calls it. Success clears the carry flag; a failure sets
// it with the DOS error code in AX. Functions (AH):
//   0Eh select drive, 19h current drive, 1Ah/2Fh set/get the DTA,
//   29h parse file name, 30h version, 3Bh change directory, 3Ch create,
//   3Dh open, 3Eh close, 3Fh read, 40h write, 41h delete, 42h seek,
//   43h attributes, 4409h remote drive, 45h duplicate, 46h force
//   duplicate, 47h current directory, 48h/49h/4Ah allocate, free and resize
//   memory, 4B00h load and execute, 4Dh termination code, 4Eh/4Fh find
//   first/next, 51h/62h current PSP, 52h list of lists, 56h rename,
//   57h file date and time, 5Ah create unique.
#pragma once

namespace pc {

class Cpu;
struct Registers;

// The services of the machine's current DOS.
void dosServices(Registers& regs);
// Points int 21h at them.
void installDosServices(Cpu& cpu);

}  // namespace pc
