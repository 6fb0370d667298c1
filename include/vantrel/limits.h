#ifndef VANTREL_LIMITS_H
#define VANTREL_LIMITS_H

/*
 * The limits the parameter setters apply, the same for every caller and every build. Past each
 * one the setter cuts or ignores silently, as ZoEvent.h says for each setter. Plain macros, so
 * that C, C++ and the tools that read this file all see one set of numbers.
 */

/* A key is cut to this many bytes. */
#define VANTREL_KEY_MAX_BYTES 32
/* A string value is cut to this many bytes. */
#define VANTREL_STRING_MAX_BYTES 128
/* A vector call keeps at most this many elements. */
#define VANTREL_VECTOR_MAX_ITEMS 100
/* An event accepts at most this many counted setter calls (every setter but putBool counts). */
#define VANTREL_COUNTED_MAX 257

#endif /* VANTREL_LIMITS_H */
