A	2
B	1
C	5
D	0.5
E	0.5
F	3
