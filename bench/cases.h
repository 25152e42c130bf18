#ifndef CASES_H
#define CASES_H

// Each group of benchmark cases, run in this order by the benchmark program.
void runWindowCases();
void runAccountPagesCases();
void runTranslatorCases();
void runTripsCases();
void runBookingsCases();
void runChatCases();

#endif
