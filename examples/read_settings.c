/*
 * read_settings: opens the serial port named on the command line, reads the
 * controller's three settings with the checked getters and prints them.
 *
 *   read_settings PORT [BAUD]
 *
 * Exit status: 0 all read, 1 the port could not be opened, 2 usage,
 * 3 a setting could not be read. The library writes its own trace lines
 * to standard output as well; the settings are the lines "name: value".
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <tandor.h>

/* Why a checked getter gave no value. */
static const char *reason(int result) {
    switch (result) {
        case TD_GET_NO_ANSWER: return "the controller did not answer";
        case TD_GET_BAD_ANSWER: return "the controller's answer did not fit the request";
        case TD_GET_NULL_VALUE: return "no place for the value was given";
        default: return "unknown result";
    }
}

struct setting {
    const char *name;
    int(TANDOR_CALL *get)(int *value);
};

int main(int argc, char **argv) {
    static const struct setting settings[] = {
        {"distance", rc_dist_get_ex},
        {"light-on time", rc_lot_get_ex},
        {"lux threshold", rc_lux_get_ex},
    };
    long baud = 9600;
    char *end = NULL;
    size_t i;
    int status = 0;

    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: read_settings PORT [BAUD]\n");
        return 2;
    }
    if (argc == 3) {
        errno = 0;
        baud = strtol(argv[2], &end, 10);
        if (errno != 0 || *end != '\0' || baud <= 0 || baud > 4000000) {
            fprintf(stderr, "read_settings: not a baud rate: %s\n", argv[2]);
            return 2;
        }
    }
    if (td_uart_open(argv[1], (int)baud) != 0) {
        /* The library's trace line "open_port fail: N" names the system error. */
        fprintf(stderr, "read_settings: cannot open %s at %ld baud\n", argv[1], baud);
        return 1;
    }
    for (i = 0; i < sizeof settings / sizeof settings[0]; ++i) {
        int value = 0;
        const int result = settings[i].get(&value);
        fflush(stdout);
        if (result == TD_GET_OK) {
            printf("%s: %d\n", settings[i].name, value);
        } else {
            fprintf(stderr, "read_settings: %s: %s\n", settings[i].name, reason(result));
            status = 3;
        }
    }
    td_uart_close(argv[1]);
    return status;
}
