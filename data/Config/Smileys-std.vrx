#COLLECTION#Standard
:-)	1	../Smileys/sourire.png
:)	0	../Smileys/sourire.png
:-(	1	../Smileys/triste.png
:(	0	../Smileys/triste.png
;-)	1	../Smileys/clin.png
;)	0	../Smileys/clin.png
:-D	1	../Smileys/rire.png
:D	0	../Smileys/rire.png
:-P	1	../Smileys/langue.png
:-p	0	../Smileys/langue.png
:-O	1	../Smileys/surpris.png
:-|	1	../Smileys/neutre.png
8-)	1	../Smileys/lunettes.png
