// Text tests: blank, integer and number texts.
#pragma once

// -1 for NULL; 1 when every character is white space (isspace), the empty
// text included; else 0.
int IsBlankString(const char *text);

// 0 for NULL or empty. Trims blanks and tabs at both ends in place (the text
// is moved down over leading ones); 0 when nothing is left; then 1 when the
// rest is an optional '-' and at most 10 decimal digits ("-" alone gives 1).
int IsIntegerString(char *text);

// 0 for NULL; 1 when strtod consumes the whole text (the empty text too).
int IsNumberString(const char *text);
