A	5
B	3
C	7
D	1
