#!/usr/bin/env python3
"""Writes an mbox of N synthetic but varied messages (deterministic) for engine benchmarks.

usage: gen_mbox.py N OUT.mbox [--to ADDRESS]
"""
import argparse
import email.utils
import random
import time

FIRST = ["Ana", "Bruno", "Carla", "Daniel", "Eduarda", "Felipe", "Gabriela", "Heitor", "Isabela", "João",
         "Júlia", "Lucas", "Mariana", "Nicolas", "Olívia", "Paulo", "Rafaela", "Sérgio", "Tatiana", "Vítor"]
LAST = ["Silva", "Souza", "Oliveira", "Santos", "Pereira", "Lima", "Carvalho", "Ribeiro", "Almeida", "Gomes",
        "Conceição", "Araújo", "Fernandes", "Rocha", "Barbosa"]
SHOPS = ["lojasaurora", "mercadobom", "viagensmar", "livrariacentral", "modaverao", "eletrocasa"]
SERVICES = ["bancoaurora.com.br", "github.com", "operadora.com.br", "correios.com.br"]
SOCIAL = ["facebookmail.com", "linkedin.com", "instagram.com"]
WORDS = ("reunião projeto orçamento relatório proposta contrato viagem fotos aniversário jantar almoço "
         "semana próxima amanhã hoje cliente equipe prazo entrega pagamento fatura boleto pedido promoção "
         "desconto oferta novidade convite evento curso aula prova documento planilha apresentação revisão "
         "versão correção sugestão dúvida resposta confirmação agenda horário escritório casa família férias "
         "praia montanha cidade estrada carro ônibus avião hotel reserva ingresso show cinema teatro livro").split()


def word(rng):
    if rng.random() < 0.7:
        return rng.choice(WORDS)
    # a long tail of rarer words, so the index has a realistic vocabulary
    return "".join(rng.choice("bcdfglmnprstv") + rng.choice("aeiou") for _ in range(rng.randint(2, 4)))


def sentence(rng, n):
    return " ".join(word(rng) for _ in range(n)).capitalize() + "."


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("n", type=int)
    ap.add_argument("out")
    ap.add_argument("--to", default="demo@ostrel.test")
    args = ap.parse_args()
    rng = random.Random(4242)
    now = int(time.time())
    with open(args.out, "w", encoding="utf-8", newline="\n") as f:
        for i in range(args.n):
            date = now - rng.randint(0, 3 * 365 * 86400)
            kind = rng.random()
            headers = []
            if kind < 0.6:
                first, last = rng.choice(FIRST), rng.choice(LAST)
                name = f"{first} {last}"
                addr = f"{first.lower()}.{last.lower()}{rng.randint(1, 25)}@exemplo.com.br".replace("ã", "a").replace("é", "e").replace("í", "i").replace("ú", "u").replace("ç", "c").replace("á", "a").replace("ó", "o")
            elif kind < 0.85:
                shop = rng.choice(SHOPS)
                name, addr = shop.capitalize(), f"ofertas@{shop}.com.br"
                headers.append(f"List-Unsubscribe: <https://{shop}.com.br/sair>")
            elif kind < 0.95:
                dom = rng.choice(SERVICES)
                name, addr = "Avisos", f"noreply@{dom}"
            else:
                dom = rng.choice(SOCIAL)
                name, addr = "Rede", f"notification@{dom}"
            subject = sentence(rng, rng.randint(3, 7))[:-1]
            body = "\n".join(sentence(rng, rng.randint(8, 16)) for _ in range(rng.randint(3, 6)))
            html = rng.random() < 0.3
            f.write(f"From {addr} {time.strftime('%a %b %d %H:%M:%S %Y', time.gmtime(date))}\n")
            f.write(f"From: {email.utils.formataddr((name, addr))}\n")
            f.write(f"To: {args.to}\n")
            f.write(f"Subject: {subject}\n")
            f.write(f"Date: {email.utils.formatdate(date)}\n")
            f.write(f"Message-ID: <bench-{i}@exemplo.com.br>\n")
            for h in headers:
                f.write(h + "\n")
            f.write("MIME-Version: 1.0\n")
            if html:
                f.write("Content-Type: text/html; charset=utf-8\n\n")
                f.write("<html><body><p>" + body.replace("\n", "</p><p>") +
                        f'</p><img src="https://img.exemplo.com.br/{i}.png"></body></html>\n')
            else:
                f.write("Content-Type: text/plain; charset=utf-8\n\n")
                f.write(body.replace("\nFrom ", "\n>From ") + "\n")
            f.write("\n")


if __name__ == "__main__":
    main()
