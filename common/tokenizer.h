// Tokenizer: splits a text into tokens (words and quoted texts), as the
// export tool and the rules read them.
#pragma once

// 1 for '0'-'9', 'A'-'Z', 'a'-'z', '-', '.' and '_'; else 0.
int IsTokenChar(int c);

// The next token of text after blanks, tabs, CR and LF, in a static buffer of
// 1024 bytes valid until the next call, or NULL.
// - At the end of the text: *end := NULL and the result points at the text's
//   terminating NUL.
// - A token not opening with '"' is its first character and the longest run
//   of token characters behind it.
// - A quoted token runs to the next unescaped '"'; a backslash takes the next
//   character (\t \n \r \b \f give TAB LF CR BS FF, any other stands for
//   itself). keepQuotes keeps the two quotes in the result. An unclosed quote
//   gives NULL.
// - A token that does not fit in the buffer gives NULL.
// *end (when end is not NULL) is set to the first character behind the token.
const char *GetNextToken(const char *text, const char **end, int keepQuotes);
