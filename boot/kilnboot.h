/* What the loaders take from the link: the configuration words and the section
   table that the image builder writes into "dump.s", and the routines of the
   outside start-up objects. Every word is read in place; nothing here is
   writable data of the boot objects. */
#ifndef KILNBOOT_H
#define KILNBOOT_H

/* One record of the section table: 32 bytes, one every 32 bytes. The table
   ends with two zero words (paddr and raddr), not a whole record. */
typedef struct {
  unsigned int paddr; /* load and run address */
  unsigned int raddr; /* address of the stored bytes in the PROM */
  unsigned int len;   /* size in bytes before compression */
  unsigned int comp;  /* 1: stored as a compressed stream, 0: plain */
  char name[16];      /* NUL-terminated, at most 15 characters */
} sectype;

typedef char kiln_sectype_is_32_bytes[sizeof(sectype) == 32 ? 1 : -1];

/* Configuration words ("dump.s"). */
extern const unsigned int freq;     /* system clock in whole MHz */
extern const unsigned int bmsg;     /* not 0: print the boot messages */
extern const unsigned int _iserc32; /* not 0: ERC32 image */
extern const unsigned int _agga4;   /* not 0: AGGA-4 image */
extern const unsigned int _mp;      /* not 0: call the multiprocessor hook */
extern const unsigned int _uaddr[]; /* console UART bases; only the first is read */
extern const unsigned int _entry[]; /* entry addresses; only the first is read */
extern const char configmsg[];      /* configuration text */
extern const char filename[];       /* first input file that yields a section */
extern const sectype sections[];    /* the section table */

/* Outside start-up objects. */
extern unsigned int _kiln_getpsr(void);                     /* the processor state register */
extern int _kiln_mp(void);                                  /* starts the other processors */
extern int Decode(unsigned char *src, unsigned char *dst); /* 0, or an error code */
extern volatile unsigned int ERC32_MEC[];                   /* ERC32 MEC register block */

/* The console and copy routines that both loaders carry. */
void putsx(const char *s);
void puthex(unsigned int h);
void mmov(unsigned int *raddr, unsigned int *paddr, int len);
void clean(unsigned int *paddr, int len);
void __main(void);

#endif
