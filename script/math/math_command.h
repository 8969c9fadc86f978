// Command 60: the functions the expression language lacks. Exactly one operation runs, the first
// present of: sin, cos, tan, asin, acos, sinh, cosh, tanh, atan, atan2, sqrt, abs, exp, log, log10,
// pow, a random integer in a range, the CRC-32 of a text, the integer calculator. Its result goes
// into the element that argument 0 names.
#pragma once

constexpr int kSlotMath = 60;

// X and Y (ids 1 and 2) are raw expressions evaluated here. sin and cos read X in real mode whatever
// its kind; the other real functions read X and Y with the real entry of their own kind (so an
// integer 1/2 is 0 there). abs reads X in real mode for every kind. Real results go through the real
// store (an integer element takes them cut toward zero); the random number, the CRC and the
// calculator's value through the integer store. 0, or -1 when the fetch or an evaluation failed.
int CmdMath();

void RegisterMathCommand();
