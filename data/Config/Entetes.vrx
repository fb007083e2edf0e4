; Header labels of the article header block: visible (1/0), header name, label
1	from:	De
1	subject:	Sujet
1	date:	Date
1	newsgroups:	Forums
1	followup-to:	Suivi
1	reply-to:	Répondre à
0	organization:	Organisation
0	user-agent:	Logiciel
0	x-newsreader:	Logiciel
0	message-id:	Identifiant
