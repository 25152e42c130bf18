/*
 * Declares the table of Italian interface texts with their English, Russian and Polish renderings,
 * and the number of its rows.
 */
#ifndef TRANSLATIONTABLE_H
#define TRANSLATIONTABLE_H
#include <cstddef>
struct TranslationRow
{
    const char *italian;
    const char *english;
    const char *russian;
    const char *polish;
};
extern const TranslationRow translationTable[];
extern const std::size_t translationTableSize;
#endif
