#ifndef DICTIONARYSTATE_H
#define DICTIONARYSTATE_H

// Whether the translation table has been built in this run; the table is built lazily,
// only once a language other than Italian is asked for.
bool isDictionaryBuilt();

#endif
