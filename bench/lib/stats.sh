# Small statistics over whitespace-separated numbers, for the benchmark scripts.

# median VALUES... : prints the median.
median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 }
        END { if (NR % 2) printf "%.4f", v[(NR + 1) / 2];
              else printf "%.4f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# minimum VALUES... / maximum VALUES...
minimum() { printf '%s\n' "$@" | sort -g | head -n 1; }
maximum() { printf '%s\n' "$@" | sort -g | tail -n 1; }

# divide A B [DIGITS]: prints A / B.
divide() { awk -v a="$1" -v b="$2" -v d="${3:-3}" 'BEGIN { printf "%.*f", d, a / b }'; }

# seconds_between T0 T1: the difference of two $EPOCHREALTIME readings.
seconds_between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", b - a }'; }
